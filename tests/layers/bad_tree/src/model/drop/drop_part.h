// A drop header: the mesh below it is fine to use.
#pragma once
#include "model/mesh/surface.h"
