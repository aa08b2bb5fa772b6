// CXioLCString and comUtf8CountChars are declared with the other text values.
#pragma once
#include "data/cq5string.h"
