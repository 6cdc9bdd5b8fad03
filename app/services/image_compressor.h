#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <optional>

// Makes the small JPEG that is stored for a product picture and sent in place of one that is too
// large. Work runs off the UI thread; neither operation ever throws.
class ImageCompressor
{
public:
    static constexpr int maxSide = 300;
    static constexpr qsizetype maxBytes = 102400;

    // A JPEG of at most maxSide pixels a side and maxBytes bytes, transparency put on white;
    // none when the bytes are no picture or no size and quality fits.
    static QCoro::Task<std::optional<QByteArray>> compress(QByteArray bytes);
    // True only for a decodable picture within both limits, whatever its format.
    static QCoro::Task<bool> isCompliant(QByteArray bytes);
};
