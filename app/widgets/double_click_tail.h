#pragma once

class QWidget;

// For a click that closes or moves away what it was aimed at (a dialog, a suggestion list): when
// it turns out to be the first of a double click, the second press, the double click and their
// release in the window of `widget` go nowhere, so they press nothing that came up under the
// pointer. Any other press ends the watch.
void ignoreRestOfDoubleClick(QWidget* widget);
