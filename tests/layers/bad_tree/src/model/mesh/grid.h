// A header whose file and the surface file include each other.
#pragma once
#include "model/mesh/surface.h"
