#include "sigkit/effect/effect.h"

namespace sigkit {

template class AudioEffect<float>;

} // namespace sigkit
