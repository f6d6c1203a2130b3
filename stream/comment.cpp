// Placeholder until the piece lands.
#include "stream/comment.h"

int32_t gifReadComment(CommentParams*) { return FLT_BAD_FORMAT; }
