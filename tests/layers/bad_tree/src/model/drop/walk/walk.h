// A header of the lower of two nested folders that uses the upper one.
#pragma once
#include "model/drop/probe/probe.h"
