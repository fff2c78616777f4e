#pragma once

#include "views/kit/HoverStrip.h"

namespace pellix {

class UpdateService;

// The footer's banner for a newer version (green) or an unsupported one (red); a tap opens the service's
// download page.
class UpdateBanner : public HoverStrip {
    Q_OBJECT

public:
    UpdateBanner(const QString& message, bool isError, const UpdateService& updates, const Catppuccin::Palette& theme,
                 QWidget* parent = nullptr);

    QString message() const { return m_message; }
    bool isError() const { return m_isError; }

private:
    void showHover(bool hovered);

    QString m_message;
    bool m_isError;
    QColor m_tint;
};

} // namespace pellix
