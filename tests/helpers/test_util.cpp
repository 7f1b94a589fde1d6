#include "helpers/test_util.h"
