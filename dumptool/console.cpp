// The dump tool's console streams and key reader.
#include "console.h"

namespace kelvexro {

ConsoleStreams Console;

int ReadKey() {
  return Console.read_key != nullptr ? Console.read_key() : ReadKeyNoEcho();
}

}  // namespace kelvexro
