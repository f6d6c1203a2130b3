// Page comments through fltComment.
#pragma once

#include <optional>
#include <string>

namespace zxgif {

// The comment of page n as the filter ties comments to pages; nullopt for
// none (or an empty one). A page number past the last page gives the file's
// last comment. Throws HostError.
std::optional<std::string> readPageComment(const std::string& path, int page);

// Whether any comment extension with text stands anywhere in the file: one
// walk, which spares a walk per page for the many files without comments.
bool fileHasComments(const std::string& path);

} // namespace zxgif
