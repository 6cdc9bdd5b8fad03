#pragma once

#include "widgets/navigator.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QWidget;
class ToolStrip;

// The device's and the shop's settings in five tabs: General (theme, cart side, product panel),
// Currency (currency and tax), Language, Printer (paper, automatic receipt, printer) and Cloud Sync
// (restore from the server). Device choices are stored at once; the shop's currency, language and tax
// on Save; the printing choices of the shop row at once.
class SettingsScreen : public Page
{
    Q_OBJECT
public:
    explicit SettingsScreen(QString shopId, QWidget* parent = nullptr);

    const QString shopId;

    void rebuild() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> _loadAppSettings();
    QCoro::Task<> _loadCartSetting();
    QCoro::Task<> _loadProductPanelSetting();
    QCoro::Task<> _loadThemeSetting();
    QCoro::Task<> _loadPrinters();
    QCoro::Task<> _saveAppSettings();
    QCoro::Task<> _choosePaper(QString key);
    QCoro::Task<> _chooseAutoPrint(bool on);
    QCoro::Task<> _choosePrinter(QString name);
    QCoro::Task<> _restore();

    QToolButton* _tab(const QString& key, const QString& label);
    void _addSaveButton(QVBoxLayout* column, QWidget* page);
    QWidget* _buildThemeTab();
    QWidget* _buildCurrencyTab();
    QWidget* _buildLanguageTab();
    QWidget* _buildPrinterTab();
    QWidget* _buildSyncTab();
    void _redraw();

    QString _selectedTab = QStringLiteral("theme");
    QString _taxText;
    bool _loading = true;
    QString _currencyCode = QStringLiteral("BDT");
    QString _languageCode = QStringLiteral("en");
    bool _cartOnLeft = true;
    bool _showProductPanel = true;
    bool _loadingCart = true;
    bool _loadingTheme = true;
    std::optional<QString> _printerName;
    QString _paperKey = QStringLiteral("80mm");
    bool _autoPrint = true;
    QStringList _printers;
    bool _loadingPrinters = true;
    bool _restoring = false;
    bool _started = false;

    ToolStrip* _tabs = nullptr;
    QScrollArea* _pageArea = nullptr;

    friend class SettingsScreenTestAccess;
};
