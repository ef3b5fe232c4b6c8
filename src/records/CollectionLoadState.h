#pragma once

namespace corvane {

// How far the load of a list has come: nothing asked yet, a request on its
// way, the last request applied, or the last request failed. Carries no
// payload; the list and its error sentence live beside it.
enum class CollectionLoadState { idle, loading, loaded, failed };

} // namespace corvane
