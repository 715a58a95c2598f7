// A header in a folder that the order does not list.
#pragma once
#include "model/mesh/surface.h"
