// The port file rewrite.
#include "gamedata/port_file.h"

IoStatus MovePort(std::int16_t old_sector, std::int16_t& new_sector) {
  new_sector = old_sector;
  return OkStatus();
}
