// The news of the night.
#include "run/news.h"

NewsLinesRecord NewsLines;

void NewsLinesRecord::Set(int slot, const std::string& text) {
  slots[static_cast<std::size_t>(slot - 1)] = text.substr(0, 40);
}

void NewsLinesRecord::Reset() {
  for (auto& slot : slots) slot = " ";
}
