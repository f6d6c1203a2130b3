// A decoder file that includes its own folder, the stream and the public
// headers only: check-layers must accept it.
#include "decode/load.h"
#include "stream/walk.h"
#include "zxgif/filter.h"
