#include "rmfile_builder.h"
