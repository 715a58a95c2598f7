// A mesh header that wrongly uses the drop folder above it.
#pragma once
#include "model/drop/drop_part.h"
