// The surface's header: it only includes down.
#pragma once
