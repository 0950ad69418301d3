#include "lib/json_reader.h"
