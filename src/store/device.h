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

// What a query field or a batch row asks for: one device's page, or both.
enum class DeviceChoice {
    Pc,
    Mobile,
    Both,
};

// "pc" / "mobile" / "all": the batch list's and the command line's word.
inline QString deviceChoiceKey(DeviceChoice choice) {
    switch (choice) {
    case DeviceChoice::Mobile:
        return QStringLiteral("mobile");
    case DeviceChoice::Both:
        return QStringLiteral("all");
    case DeviceChoice::Pc:
        break;
    }
    return QStringLiteral("pc");
}
// "电脑" / "手机" / "全部": the window's.
inline QString deviceChoiceName(DeviceChoice choice) {
    switch (choice) {
    case DeviceChoice::Mobile:
        return QStringLiteral("手机");
    case DeviceChoice::Both:
        return QStringLiteral("全部");
    case DeviceChoice::Pc:
        break;
    }
    return QStringLiteral("电脑");
}
// A choice by its key or name, any case; nothing when it is neither.
inline std::optional<DeviceChoice> parseDeviceChoice(const QString& text) {
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("all") || word == QStringLiteral("全部"))
        return DeviceChoice::Both;
    if (const std::optional<Device> device = parseDevice(word))
        return *device == Device::Mobile ? DeviceChoice::Mobile : DeviceChoice::Pc;
    return std::nullopt;
}
// The pages a choice reads, the desktop's first.
inline bool choiceIncludes(DeviceChoice choice, Device device) {
    return choice == DeviceChoice::Both ||
           (device == Device::Mobile) == (choice == DeviceChoice::Mobile);
}
