// A header of the upper nested folder.
#pragma once
#include "model/drop/drop_part.h"
