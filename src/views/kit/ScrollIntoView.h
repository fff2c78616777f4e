#pragma once

class QWidget;

namespace pellix {

// Scrolls the scroll area that holds `widget` until the whole of it is in view, once the layouts have given
// it its place (it may only just have been shown). Nothing happens outside a scroll area.
void scrollIntoView(QWidget* widget);

// From now on, each time `widget` grows taller its scroll area follows so that its bottom edge shows: the whole
// of it when it fits, else its bottom part. Only growth scrolls; the user may scroll away from it meanwhile.
// For an open editor whose buttons sit at its bottom and would slip out of sight as lines appear above them.
void keepBottomInViewAsItGrows(QWidget* widget);

} // namespace pellix
