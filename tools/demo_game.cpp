#include "demo_game.h"
