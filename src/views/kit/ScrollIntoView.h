#pragma once

class QWidget;

namespace pellix {

// Scrolls the scroll area that holds `widget` until the whole of it is in view, once the layouts have given
// it its place (it may only just have been shown). Nothing happens outside a scroll area.
void scrollIntoView(QWidget* widget);

} // namespace pellix
