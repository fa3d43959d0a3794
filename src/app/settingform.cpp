#include "app/settingform.h"

#include "app/application.h"
#include "app/messagebox.h"
#include "app/proxylisteditor.h"
#include "app/schedulepage.h"
#include "app/spinvalue.h"
#include "core/keyring.h"
#include "core/proxies.h"
#include "core/settingkeys.h"
#include "store/rankdb.h"
#include "text/codepage.h"
#include "text/inifile.h"
#include "ui_settingform.h"

#include <QUrl>
#include <algorithm>
#include <climits>

namespace {

// Why a database address typed in the dialog cannot be used; empty when it can.
QString addressRefusal(const QString& address) {
    if (address.isEmpty())
        return {};
    switch (serverAddressProblem(address)) {
    case AddressProblem::None:
        return {};
    case AddressProblem::Password:
        return QStringLiteral("数据库地址中不能含密码，请把密码填在“密码”一栏。");
    case AddressProblem::ConnectionString:
        return QStringLiteral("数据库地址不能是连接字符串。留空即使用程序文件夹中的 "
                              "Sort.mdb；共享数据库请填写 postgresql://用户@主机:端口/数据库名。");
    case AddressProblem::Form:
        break;
    }
    return QStringLiteral("数据库地址应为 postgresql://用户@主机:端口/数据库名 的形式；留空即使用"
                          "程序文件夹中的 Sort.mdb。");
}

// The [Proxy] UseFor values in the order of the dialog's choices.
const QStringList kUseFor = {QStringLiteral("rank"), QStringLiteral("send"),
                             QStringLiteral("both")};

} // namespace

TSettingForm::TSettingForm(IniFile& settings, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TSettingForm>()), m_settings(settings) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(size());
    connectReported(ui->OKButton, &QPushButton::clicked, this, &TSettingForm::OKButtonClick);
    connectReported(ui->QuitButton, &QPushButton::clicked, this, &TSettingForm::QuitButtonClick);
    m_proxies = new ProxyListEditor({ui->ProxyList, ui->ProxyLine, ui->ProxyToKeyring, ui->ProxyAdd,
                                     ui->ProxyRemove, ui->ProxyTest},
                                    this, gbkToQString(Settings::ProxyCheckUrl.read(settings)));
    m_schedule = new SchedulePage(ui->PageControl1, settings, this);
    FormCreate();
}

TSettingForm::~TSettingForm() = default;

// Each spin edit with the key it shows: its range is the one the program brings a stored value
// into, so the field shows what is used and takes nothing else.
std::vector<std::pair<QSpinBox*, const IntSetting*>> TSettingForm::spinSettings() const {
    return {
        {ui->QuerySleep, &Settings::QuerySleep},
        {ui->QuerySleepMax, &Settings::QuerySleepMax},
        {ui->QueryPause, &Settings::QueryPause},
        {ui->QueryPauseMax, &Settings::QueryPauseMax},
        {ui->ProxyCoolDown, &Settings::ProxyCoolDown},
        {ui->ProxyRetries, &Settings::ProxyRetries},
        {ui->Depth, &Settings::Depth},
        {ui->PageSize, &Settings::PageSize},
        {ui->PageTimeout, &Settings::PageTimeout},
        {ui->VerificationWait, &Settings::VerificationWait},
        {ui->TempFileLimit, &Settings::TempFileLimit},
        {ui->SnapshotDepth, &Settings::SnapshotDepth},
        {ui->SnapshotDays, &Settings::SnapshotDays},
        {ui->FetchTimeLimit, &Settings::FetchTimeLimit},
        {ui->VerifyBytes, &Settings::VerifyBytes},
        {ui->LeaseSeconds, &Settings::ClaimLease},
    };
}

void TSettingForm::FormCreate() {
    ui->PageControl1->setCurrentWidget(ui->TabSheet1);
    for (const auto& [box, setting] : spinSettings()) {
        box->setRange(setting->min, setting->max);
        box->setValue(setting->readInRange(m_settings));
    }
    // A missing upper end is the lower one: every pause the same.
    auto upperEnd = [this](QSpinBox* field, const IntSetting& key, int lower) {
        const bool stored = key.readOr(m_settings, INT_MIN) != INT_MIN;
        field->setValue(key.clamp(key.readOr(m_settings, lower)));
        return UpperEnd{field, field->value(), stored};
    };
    m_sleepMax = upperEnd(ui->QuerySleepMax, Settings::QuerySleepMax, ui->QuerySleep->value());
    m_pauseMax = upperEnd(ui->QueryPauseMax, Settings::QueryPauseMax, ui->QueryPause->value());
    ui->ShuffleBatch->setChecked(Settings::ShuffleBatch.read(m_settings));
    const qsizetype useFor =
        kUseFor.indexOf(gbkToQString(Settings::ProxyUseFor.read(m_settings)).trimmed().toLower());
    ui->ProxyUseFor->setCurrentIndex(useFor < 0 ? 2 : static_cast<int>(useFor));
    m_proxies->load(readProxyLines(m_settings));
    ui->SortToDB->setChecked(Settings::SortToDB.read(m_settings));
    ui->AllowHttps->setChecked(Settings::AllowHttps.read(m_settings));
    ui->FollowRedirects->setChecked(Settings::FollowRedirects.read(m_settings));
    ui->DatabaseUrl->setText(gbkToQString(Settings::DatabaseUrl.read(m_settings)));
    ui->DatabasePassword->setText(gbkToQString(Settings::DatabasePassword.read(m_settings)));
    // A password already written plainly stays so until the user says otherwise.
    ui->DatabasePasswordToKeyring->setChecked(ui->DatabasePassword->text().isEmpty());
}

// The proxy list, refused with its page shown and the line to mend selected.
bool TSettingForm::refuseTyped() {
    auto refuse = [this](QWidget* field, const QString& text) {
        ui->PageControl1->setCurrentWidget(ui->TabSheet4);
        field->setFocus();
        MessageBox::information(this, text);
        return false;
    };
    if (QString why; m_proxies->refuseBad(&why) >= 0)
        return refuse(ui->ProxyList, why);
    return true;
}

// A password to go to the keyring goes there now, and the file gets none; where the keyring
// cannot take it, the user says whether it is written plainly. False: nothing is to be written.
bool TSettingForm::storeDatabasePassword(const QString& address, QString& password) {
    if (password.isEmpty() || address.isEmpty() || !ui->DatabasePasswordToKeyring->isChecked())
        return true;
    auto refuse = [this](const QString& text) {
        ui->PageControl1->setCurrentWidget(ui->TabSheet3);
        ui->DatabasePassword->setFocus();
        MessageBox::information(this, text);
        return false;
    };
    // Without a user the program never looks the password up, so it would be lost there.
    if (QUrl(address).userName().isEmpty())
        return refuse(QStringLiteral("数据库地址中没有用户名，密码无法存入系统钥匙串。请在地址中"
                                     "写明用户，或不勾选“保存到系统钥匙串”。"));
    const KeyringAnswer stored = writeSecret(databaseSecretKey(address), password);
    if (stored.status == KeyringStatus::Found) {
        password.clear();
        return true;
    }
    const QString question =
        QStringLiteral("%1\n\n数据库的密码没能存入系统钥匙串。是否把它以明文写在 "
                       "Setting.ini 中？选“取消”则不保存设置。")
            .arg(stored.error);
    if (MessageBox::confirm(this, question) == MessageBox::Answer::Ok) {
        ui->DatabasePasswordToKeyring->setChecked(false);
        return true;
    }
    ui->PageControl1->setCurrentWidget(ui->TabSheet3);
    return false;
}

void TSettingForm::OKButtonClick() {
    // Typed texts are checked before anything is written, so a refusal leaves the file as it was.
    const QString address = ui->DatabaseUrl->text().trimmed();
    if (const QString refusal = addressRefusal(address); !refusal.isEmpty()) {
        ui->PageControl1->setCurrentWidget(ui->TabSheet3);
        ui->DatabaseUrl->setFocus();
        MessageBox::information(this, refusal);
        return;
    }
    const Text url = qStringToGbkStrict(address, QStringLiteral("The database address"));
    qStringToGbkStrict(ui->DatabasePassword->text(), QStringLiteral("The password"));
    if (!refuseTyped() || !m_schedule->refuseTyped())
        return;
    const QStringList proxyLines = m_proxies->lines();
    for (const QString& line : proxyLines)
        qStringToGbkStrict(line, QStringLiteral("The proxy"));
    // The keyring before the file: a password it cannot take is not dropped on the way.
    QString typedPassword = ui->DatabasePassword->text();
    if (!storeDatabasePassword(address, typedPassword) || !m_proxies->storePasswords() ||
        !m_schedule->storePassword())
        return;
    const Text password = qStringToGbkStrict(typedPassword, QStringLiteral("The password"));

    // An emptied field is written as its minimum (a pause of 0).
    auto writeSpin = [this](const QSpinBox* box, const IntSetting& setting) {
        setting.write(m_settings, spinValue(box, box->minimum()));
    };
    // Key by key, section by section; the first write the file refuses ends the handler.
    Settings::SortToDB.write(m_settings, ui->SortToDB->isChecked());
    writeSpin(ui->QuerySleep, Settings::QuerySleep);
    writeSpin(ui->Depth, Settings::Depth);
    writeSpin(ui->PageSize, Settings::PageSize);
    writeSpin(ui->PageTimeout, Settings::PageTimeout);
    writeSpin(ui->VerificationWait, Settings::VerificationWait);
    writeSpin(ui->TempFileLimit, Settings::TempFileLimit);
    writeSpin(ui->SnapshotDepth, Settings::SnapshotDepth);
    writeSpin(ui->SnapshotDays, Settings::SnapshotDays);
    Settings::AllowHttps.write(m_settings, ui->AllowHttps->isChecked());
    Settings::FollowRedirects.write(m_settings, ui->FollowRedirects->isChecked());
    writeSpin(ui->FetchTimeLimit, Settings::FetchTimeLimit);
    writeSpin(ui->VerifyBytes, Settings::VerifyBytes);
    Settings::DatabaseUrl.write(m_settings, url);
    Settings::DatabasePassword.write(m_settings, password);
    writeSpin(ui->LeaseSeconds, Settings::ClaimLease);
    // An upper end below its lower one is brought up to it: every pause then the same.
    auto writeUpper = [this](const UpperEnd& end, const QSpinBox* lower, const IntSetting& key) {
        const int value = spinValue(end.field, end.field->minimum());
        if (!end.stored && value == end.shown)
            return;
        key.write(m_settings, std::max(value, spinValue(lower, lower->minimum())));
    };
    writeUpper(m_sleepMax, ui->QuerySleep, Settings::QuerySleepMax);
    writeSpin(ui->QueryPause, Settings::QueryPause);
    writeUpper(m_pauseMax, ui->QueryPause, Settings::QueryPauseMax);
    Settings::ShuffleBatch.write(m_settings, ui->ShuffleBatch->isChecked());
    writeProxyLines(m_settings, m_proxies->lines());
    Settings::ProxyUseFor.write(m_settings,
                                Text(kUseFor[ui->ProxyUseFor->currentIndex()].toStdString()));
    writeSpin(ui->ProxyCoolDown, Settings::ProxyCoolDown);
    writeSpin(ui->ProxyRetries, Settings::ProxyRetries);
    m_schedule->write();
    // Last: the schedule's command follows the database written above.
    m_schedule->applySchedule();
}

void TSettingForm::QuitButtonClick() {
    close();
}
