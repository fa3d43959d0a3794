#pragma once

#include <QString>
#include <optional>

// The page a query reads: the engine's desktop page, or its phone page, which ranks otherwise.
enum class Device {
    Pc,
    Mobile,
};

// "pc" / "mobile": the database's, the settings' and the command line's word.
inline QString deviceKey(Device device) {
    return device == Device::Mobile ? QStringLiteral("mobile") : QStringLiteral("pc");
}
// "电脑" / "手机": what the windows, the report and the exports show.
inline QString deviceName(Device device) {
    return device == Device::Mobile ? QStringLiteral("手机") : QStringLiteral("电脑");
}
// A device by its key or name, any case; nothing when it is neither.
inline std::optional<Device> parseDevice(const QString& text) {
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("pc") || word == QStringLiteral("电脑"))
        return Device::Pc;
    if (word == QLatin1String("mobile") || word == QStringLiteral("手机"))
        return Device::Mobile;
    return std::nullopt;
}
