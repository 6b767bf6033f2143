#pragma once
#include <QWidget>
#include <functional>

class Ui_advanced_options;

// The machine-wide switches of the client behind the advanced-options
// password: automatic login, fixed location, the receive-only options and
// the start at login, all kept in the settings file. SAVE writes every
// switch back and makes this user's start-at-login entry follow its switch;
// CANCEL writes nothing. Both announce closed().
class advanced_options : public QWidget
{
    Q_OBJECT
public:
    explicit advanced_options(QWidget *parent);
    ~advanced_options() override;

    // How SAVE writes one switch (into the settings file). Tests may wrap it
    // to watch the order of the writes.
    using Writer = std::function<void(const QString &key, bool value)>;
    static Writer writer;

signals:
    void closed();

private slots:
    void on_chkExitOnFailure_clicked(bool checked);
    void on_chkStaticLocation_clicked(bool checked);
    void on_chkStaticLocation_2_clicked();
    void on_chkRecvOnly_clicked(bool checked);
    void on_chkNoRecvOnly_clicked(bool checked);
    void on_btnAdvOK_clicked();
    void on_btnAdvBack_clicked();

private:
    void loadSwitches();
    void connectWidgets();

    Ui_advanced_options *ui;
};
