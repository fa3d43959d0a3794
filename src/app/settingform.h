#pragma once

#include <QDialog>
#include <memory>
#include <utility>
#include <vector>

class IniFile;
class ProxyListEditor;
class SchedulePage;
class QSpinBox;
struct IntSetting;
namespace Ui {
class TSettingForm;
}

// "设置": every setting of "Setting.ini" a user may change but the two counts of the send tab.
// "外链群发": https templates, redirects, the time a fetch may take, how much of a page is read
// for its proof; "排名查询": storing the results, the depth, the page size, a page's time-out;
// "数据库": where the rank history lives, its password (in the keyring or the file) and a
// worker's claim lease; "代理与节奏": the proxies, what they serve, and the pauses of a rank query;
// "定时查询": the daily batch run, its alerts and the digest mail (SchedulePage).
class TSettingForm : public QDialog {
    Q_OBJECT

public:
    TSettingForm(IniFile& settings, QWidget* parent);
    ~TSettingForm() override;

    void OKButtonClick();
    void QuitButtonClick();

private:
    void FormCreate();
    std::vector<std::pair<QSpinBox*, const IntSetting*>> spinSettings() const;
    bool refuseTyped();
    bool storeDatabasePassword(const QString& address, QString& password);

    std::unique_ptr<Ui::TSettingForm> ui;
    IniFile& m_settings;
    ProxyListEditor* m_proxies;
    SchedulePage* m_schedule;
    // The upper ends of the pauses as shown, and whether the file held them: one the file did
    // not hold and the user left alone stays unwritten, following its lower end.
    struct UpperEnd {
        QSpinBox* field;
        int shown;
        bool stored;
    };
    UpperEnd m_sleepMax{};
    UpperEnd m_pauseMax{};
};
