// The surface's source closes the circle with grid.h.
#include "model/mesh/surface.h"

#include "model/mesh/grid.h"
