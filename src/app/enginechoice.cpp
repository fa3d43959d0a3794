/*
 * Fills the engine and device combo boxes and reads a device choice back by position.
 * fillEngineChoice compares the wanted names with the items already shown and leaves the combo
 * untouched when they match, so no index change is signalled. Otherwise it rebuilds the list and
 * restores the old index if that index is still in range. deviceChoiceAt relies on
 * fillDeviceChoice's order Pc, Mobile, Both; any other index, including -1 for an empty combo,
 * reads as Pc.
 */
#include "app/enginechoice.h"

#include "rank/engines.h"

#include <QComboBox>
#include <algorithm>

void fillEngineChoice(QComboBox* choice, AllEngines all) {
    const int selected = choice->currentIndex();
    QStringList names;
    if (all == AllEngines::First)
        names << QStringLiteral("全部");
    for (const EngineProfile& engine : currentEngineProfiles())
        names << engine.name;
    if (all == AllEngines::Last)
        names << QStringLiteral("全部");
    QStringList shown;
    for (int i = 0; i < choice->count(); ++i)
        shown << choice->itemText(i);
    if (shown == names)
        return;
    choice->clear();
    choice->addItems(names);
    // An index that is now out of range, or -1 on a combo that was empty, falls back to 0.
    choice->setCurrentIndex(selected >= 0 && selected < names.size() ? selected : 0);
}

void fillDeviceChoice(QComboBox* choice) {
    const int kept = std::max(0, choice->currentIndex());
    choice->clear();
    for (const DeviceChoice device : {DeviceChoice::Pc, DeviceChoice::Mobile, DeviceChoice::Both})
        choice->addItem(deviceChoiceName(device));
    // Keeps the earlier choice, with -1 counted as 0 and anything past the three items clamped to
    // the last.
    choice->setCurrentIndex(std::min(kept, choice->count() - 1));
    choice->setToolTip(
        QStringLiteral("查电脑版还是手机版搜索结果的排名（两者常不相同）；“全部”两者都查"));
}

DeviceChoice deviceChoiceAt(const QComboBox& choice) {
    switch (choice.currentIndex()) {
    case 1:
        return DeviceChoice::Mobile;
    case 2:
        return DeviceChoice::Both;
    default:
        return DeviceChoice::Pc;
    }
}
