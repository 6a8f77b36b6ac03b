#pragma once
// Two processes of one user (one per X display) keep their own copy of the profile file. When one
// finds that the other saved since it last read the file, it puts its own changes on top of the
// other's version instead of writing its whole copy back.
#include "ZelkDisplayCore/Services/DisplayProfileStore.hpp"

namespace DisplayProfileMerge {

// `theirs` with the changes that `mine` made to `base`, both grown from `base`:
// - each settings field that `mine` changed takes `mine`'s value, every other field `theirs`';
// - presets, application rules and topology rules go by identifier, stored warmth and contrast by
//   display key: a record that `mine` changed or added takes `mine`'s version; one that either side
//   removed is gone (also when the other changed it); the rest are `theirs`'. A record `mine` added
//   goes where a later change would have put it: after the record it followed in `mine`, behind
//   what `theirs` added there, or first when it was first.
DisplayProfileStore::StoredPayload merged(const DisplayProfileStore::StoredPayload& base,
                                          const DisplayProfileStore::StoredPayload& mine,
                                          const DisplayProfileStore::StoredPayload& theirs);

} // namespace DisplayProfileMerge
