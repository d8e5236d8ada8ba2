#include "files/scanner.h"
