/*
 * Keeps the settings dialog's proxy table. Each row's first cell shows the line with any password
 * masked, and holds the real line under kLineRole and a password waiting for the keyring under
 * kKeyringRole; the second cell shows test results. Lines come in through load or addTyped, both
 * via addLine, and lines reads the real lines back. Before the dialog is accepted, refuseBad finds
 * the first unusable row, and storePasswords moves waiting passwords to the keyring or, with the
 * user's consent, writes them percent-encoded into their lines. testSelected checks proxies on
 * detached threads and posts each result to the UI thread, where showResult matches rows by proxy
 * name.
 */
#include "app/proxylisteditor.h"

#include "app/messagebox.h"
#include "core/keyring.h"
#include "core/proxies.h"
#include "sender/proxycheck.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <functional>
#include <set>
#include <thread>

namespace {

// The line to write lives in the row's first cell; a password waiting for the keyring beside it.
constexpr int kLineRole = Qt::UserRole;
constexpr int kKeyringRole = Qt::UserRole + 1;
// checkProxy gets this limit for every proxy tested, each on its own thread.
constexpr std::chrono::seconds kCheckTimeout{15};

// The line as shown: a password written in it masked.
QString shownLine(const QString& line) {
    // Only a line that parses and carries its password is masked; any other line shows as written.
    // The mask replaces "://user@" in name() by "://user:****@", so bob's line shows
    // "://bob:****@"; a name without that part comes back unchanged.
    const auto proxy = parseProxy(line);
    if (!proxy || !proxy->passwordInLine)
        return line;
    return proxy->name().replace(QStringLiteral("://%1@").arg(proxy->user),
                                 QStringLiteral("://%1:****@").arg(proxy->user));
}

} // namespace

ProxyListEditor::ProxyListEditor(const Controls& controls, QWidget* dialog, QString checkUrl)
    : QObject(dialog), m_ui(controls), m_dialog(dialog), m_checkUrl(std::move(checkUrl)) {
    m_ui.list->horizontalHeader()->resizeSection(0, 300);
    connect(m_ui.add, &QPushButton::clicked, this, &ProxyListEditor::addTyped);
    connect(m_ui.line, &QLineEdit::returnPressed, this, &ProxyListEditor::addTyped);
    connect(m_ui.remove, &QPushButton::clicked, this, &ProxyListEditor::removeSelected);
    connect(m_ui.test, &QPushButton::clicked, this, &ProxyListEditor::testSelected);
    // The keyring is offered for a typed line that carries a password.
    auto offer = [this](const QString& text) {
        const auto proxy = parseProxy(text.trimmed());
        m_ui.toKeyring->setEnabled(proxy && proxy->passwordInLine);
    };
    connect(m_ui.line, &QLineEdit::textChanged, this, offer);
    // Run once at start, so the check box's state matches the still-empty field before any typing.
    offer({});
}

ProxyListEditor::~ProxyListEditor() = default;

void ProxyListEditor::load(const QStringList& lines) {
    // Every row is cleared first, so a second load replaces rather than appends; loaded lines
    // never have a password waiting for the keyring.
    m_ui.list->setRowCount(0);
    for (const QString& line : lines)
        addLine(line, {});
}

// The tooltip says where the password will come from, checked in this order: one waiting for the
// keyring, one written in the line, then the keyring for a line that has a user but no password.
void ProxyListEditor::addLine(const QString& line, const QString& keyringPassword) {
    const int row = m_ui.list->rowCount();
    m_ui.list->insertRow(row);
    auto* cell = new QTableWidgetItem(shownLine(line));
    cell->setData(kLineRole, line);
    cell->setData(kKeyringRole, keyringPassword);
    const auto proxy = parseProxy(line);
    if (!keyringPassword.isEmpty())
        cell->setToolTip(QStringLiteral("按“确定”后密码存入系统钥匙串"));
    else if (proxy && proxy->passwordInLine)
        cell->setToolTip(QStringLiteral("密码以明文写在 Setting.ini 中"));
    else if (proxy && !proxy->user.isEmpty())
        cell->setToolTip(QStringLiteral("密码取自系统钥匙串，没有时在运行前询问"));
    m_ui.list->setItem(row, 0, cell);
    // An empty item is set so testSelected and showResult can call item(row, 1) on every row.
    m_ui.list->setItem(row, 1, new QTableWidgetItem());
}

void ProxyListEditor::addTyped() {
    // The text is trimmed before it is parsed and stored; an empty field is ignored without a
    // message.
    const QString text = m_ui.line->text().trimmed();
    if (text.isEmpty())
        return;
    QString why;
    const auto proxy = parseProxy(text, &why);
    if (!proxy) {
        MessageBox::information(m_dialog, QStringLiteral("“%1”不是可用的代理：%2").arg(text, why));
        return;
    }
    // The file holds so many and no more: one beyond would be dropped when written.
    if (m_ui.list->rowCount() >= kMaxProxies) {
        MessageBox::information(
            m_dialog, QStringLiteral("代理列表最多 %1 个，请先删去不用的。").arg(kMaxProxies));
        return;
    }
    // With the box ticked, the row keeps proxy->name(), the line without its password, and the
    // password waits under kKeyringRole; otherwise the trimmed text is kept as typed, password and
    // all.
    if (proxy->passwordInLine && m_ui.toKeyring->isChecked()) {
        // The line keeps the user, and the password waits for "确定".
        addLine(proxy->name(), proxy->password);
    } else {
        addLine(text, {});
    }
    // The field is cleared only once a row was added, so a refused line stays there to be edited.
    m_ui.line->clear();
}

void ProxyListEditor::removeSelected() {
    // From the last row up, whatever order the selection was made in.
    std::set<int, std::greater<>> rows;
    // The set merges overlapping ranges and orders rows from the highest down, so removing a row
    // never shifts one still to be removed: for rows {1, 3}, row 3 goes first, then row 1.
    for (const QTableWidgetSelectionRange& range : m_ui.list->selectedRanges())
        for (int row = range.topRow(); row <= range.bottomRow(); ++row)
            rows.insert(row);
    for (const int row : rows)
        m_ui.list->removeRow(row);
}

// Stops at the first row whose stored line does not parse and selects it so the user sees which
// one; why is written only then.
int ProxyListEditor::refuseBad(QString* why) {
    for (int row = 0; row < m_ui.list->rowCount(); ++row) {
        const QString line = m_ui.list->item(row, 0)->data(kLineRole).toString();
        QString reason;
        if (!parseProxy(line, &reason)) {
            m_ui.list->selectRow(row);
            *why = QStringLiteral("代理“%1”无法使用：%2").arg(line, reason);
            return row;
        }
    }
    return -1;
}

// Each waiting password is written under proxySecretKey. On success the waiting copy is cleared
// and the tooltip switches to the keyring one. Each failure records its row and the proxy's name.
bool ProxyListEditor::storePasswords() {
    QStringList failed;
    QList<int> failedRows;
    for (int row = 0; row < m_ui.list->rowCount(); ++row) {
        QTableWidgetItem* cell = m_ui.list->item(row, 0);
        const QString password = cell->data(kKeyringRole).toString();
        if (password.isEmpty())
            continue;
        const auto proxy = parseProxy(cell->data(kLineRole).toString());
        const KeyringAnswer stored = writeSecret(proxySecretKey(*proxy), password);
        if (stored.status == KeyringStatus::Found) {
            cell->setData(kKeyringRole, QString());
            cell->setToolTip(QStringLiteral("密码取自系统钥匙串，没有时在运行前询问"));
            continue;
        }
        // failed holds the first keyring error at index 0 and the names after it, which the
        // question splits with first() and mid(1).
        if (failed.isEmpty())
            failed << stored.error;
        failed << proxy->name();
        failedRows << row;
    }
    if (failedRows.isEmpty())
        return true;
    const QString question =
        QStringLiteral("%1\n\n以下代理的密码没能存入系统钥匙串：\n%2\n\n是否把这些密码以明文写在 "
                       "Setting.ini 中？选“取消”则不保存设置，密码仍留在列表中。")
            .arg(failed.first(), failed.mid(1).join(QLatin1Char('\n')));
    // Cancel returns false with every waiting password still in its row, and nothing is rewritten.
    if (MessageBox::confirm(m_dialog, question) != MessageBox::Answer::Ok)
        return false;
    // User and password are percent-encoded so a ':' or '@' in them cannot split the line, and
    // "://user@" becomes "://user:password@": user bob with password p@ss gives "://bob:p%40ss@".
    for (const int row : failedRows) {
        QTableWidgetItem* cell = m_ui.list->item(row, 0);
        ProxyEndpoint proxy = *parseProxy(cell->data(kLineRole).toString());
        const QString password = cell->data(kKeyringRole).toString();
        const QString user = QString::fromUtf8(QUrl::toPercentEncoding(proxy.user));
        const QString encoded = QString::fromUtf8(QUrl::toPercentEncoding(password));
        const QString line = proxy.name().replace(QStringLiteral("://%1@").arg(proxy.user),
                                                  QStringLiteral("://%1:%2@").arg(user, encoded));
        // Removing and reinserting at the same index keeps the row order, so later indices in
        // failedRows stay valid. The new item carries no kKeyringRole, and the test column starts
        // empty again.
        m_ui.list->removeRow(row);
        m_ui.list->insertRow(row);
        auto* plain = new QTableWidgetItem(shownLine(line));
        plain->setData(kLineRole, line);
        plain->setToolTip(QStringLiteral("密码以明文写在 Setting.ini 中"));
        m_ui.list->setItem(row, 0, plain);
        m_ui.list->setItem(row, 1, new QTableWidgetItem());
    }
    return true;
}

// The real lines from kLineRole, never the masked text. A password still waiting for the keyring
// is not part of them.
QStringList ProxyListEditor::lines() const {
    QStringList lines;
    for (int row = 0; row < m_ui.list->rowCount(); ++row)
        lines << m_ui.list->item(row, 0)->data(kLineRole).toString();
    return lines;
}

void ProxyListEditor::testSelected() {
    // The selected rows, or every row when nothing is selected.
    QList<int> rows;
    for (const QTableWidgetSelectionRange& range : m_ui.list->selectedRanges())
        for (int row = range.topRow(); row <= range.bottomRow(); ++row)
            rows << row;
    if (rows.isEmpty())
        for (int row = 0; row < m_ui.list->rowCount(); ++row)
            rows << row;
    QList<ProxyEndpoint> proxies;
    for (const int row : rows) {
        QTableWidgetItem* cell = m_ui.list->item(row, 0);
        auto proxy = parseProxy(cell->data(kLineRole).toString());
        // A line that no longer parses is marked in its own row and left out of the test.
        if (!proxy) {
            m_ui.list->item(row, 1)->setText(QStringLiteral("不是可用的代理"));
            continue;
        }
        // The line of such a row no longer carries its password, so the waiting one is used for
        // the test.
        if (const QString waiting = cell->data(kKeyringRole).toString(); !waiting.isEmpty())
            proxy->password = waiting;
        proxies << *proxy;
        m_ui.list->item(row, 1)->setText(QStringLiteral("测试中…"));
    }
    // A password kept in the keyring is read here, on this thread, as the keyring asks.
    fillProxyPasswords(proxies);
    for (const ProxyEndpoint& proxy : proxies) {
        // The lambda captures copies of the proxy and the URL plus a QPointer to this, so the
        // detached thread touches none of the editor's members.
        std::thread([proxy, url = m_checkUrl, self = QPointer(this)] {
            const ProxyCheckResult result = checkProxy(proxy, url, kCheckTimeout);
            const QString text = result.ok ? QStringLiteral("可用，对外地址 %1，用时 %2 毫秒")
                                                 .arg(result.address)
                                                 .arg(result.time.count())
                                           : QStringLiteral("失败：%1").arg(result.error);
            // Queued to the application object, the lambda runs in the UI thread's event loop,
            // where widgets may be changed.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                // Looked at on the UI thread: a dialog closed meanwhile is not reached.
                [self, name = proxy.name(), text] {
                    if (self)
                        self->showResult(name, text);
                },
                Qt::QueuedConnection);
        }).detach();
    }
}

// Rows are matched by proxy name, not by index, because rows may have been removed or added while
// the check ran. Every row with that name gets the text.
void ProxyListEditor::showResult(const QString& name, const QString& text) {
    for (int row = 0; row < m_ui.list->rowCount(); ++row) {
        const auto proxy = parseProxy(m_ui.list->item(row, 0)->data(kLineRole).toString());
        if (proxy && proxy->name() == name)
            m_ui.list->item(row, 1)->setText(text);
    }
}
