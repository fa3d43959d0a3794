#pragma once

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QtPlugin>
#include <memory>

class PageLoader;
class QWidget;
struct DeviceLook;
struct RankTrend;

// The interfaces of the program's modules, each under an id that carries its version: a module
// built against another version of an interface is refused with a message when it is loaded
// (moduleloader.h), instead of being called through a layout it does not have. Change an
// interface, change its id.

// libmoting-seo-browser.so (src/browser).
class BrowserModule {
public:
    virtual ~BrowserModule() = default;
    // A new page with its profile in storageDir (a phone's in its folder "mobile"), showing
    // itself as look says.
    virtual std::unique_ptr<PageLoader> createPage(const QString& storageDir,
                                                   const DeviceLook& look) = 0;
    // A view of a page made by createPage, where a person can work in it.
    virtual QWidget* createView(PageLoader& page, QWidget* parent) = 0;
};

// libmoting-seo-report.so (src/report). Nothing is thrown across: a failure is the answer. It
// makes files' bytes and writes no file itself: the caller writes them (reportloader.cpp), so
// that every export is written, and checked, the one way.
class ReportModule {
public:
    virtual ~ReportModule() = default;
    virtual QWidget* createRankChartView(const RankTrend& trend, const QString& title,
                                         const QStringList& engineNames, QWidget* parent) = 0;
    // A PNG file's bytes; empty when it cannot be made.
    virtual QByteArray rankChartPng(const RankTrend& trend, const QString& title,
                                    const QStringList& engineNames, QSize size) = 0;
    // An XLSX file's bytes; empty when it cannot be made.
    virtual QByteArray xlsxTable(const QString& sheet, const QStringList& header,
                                 const QList<QStringList>& rows,
                                 const QList<int>& numberColumns) = 0;
};

#define MT_BROWSER_MODULE_IID "org.moting-seo.BrowserModule/3"
#define MT_REPORT_MODULE_IID "org.moting-seo.ReportModule/6"

Q_DECLARE_INTERFACE(BrowserModule, MT_BROWSER_MODULE_IID)
Q_DECLARE_INTERFACE(ReportModule, MT_REPORT_MODULE_IID)
