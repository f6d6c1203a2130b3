// A stream header that reaches up into edit/: check-layers must refuse it.
#pragma once
#include "edit/shift.h"
#include "stream/blocks.h"
