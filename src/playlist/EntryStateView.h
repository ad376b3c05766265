#pragma once

class QAbstractItemView;

namespace playlist {

// Side of the state icon before an entry's path, in device-independent pixels.
constexpr int kStateIconSide = 12;

// Prepares the list view, once its model is set, to show entries' states:
// the icon gets its place without making rows taller than the text alone
// (rows keep their height whether states show or not), and a state that
// changes is announced to screen readers as a change of the entry's
// description. A row's tooltip is kept up to date while it shows (where a
// playing file is).
void showEntryStates(QAbstractItemView &view);

} // namespace playlist
