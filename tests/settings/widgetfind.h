#pragma once
// Small helpers of the settings tests: widgets by object name (a missing
// name ends the run, so a renamed widget cannot pass unnoticed) and windows
// that tests own on the heap, because the dialogs delete themselves later.
#include <QPointer>
#include <QWidget>
#include <QtGlobal>

template<typename T> T *find(const QWidget *parent, const char *name)
{
    T *widget = parent->findChild<T *>(QString::fromLatin1(name));
    if (!widget)
        qFatal("no widget named %s", name);
    return widget;
}

// Owns a window that may delete itself (deleteLater) before the test ends.
template<typename W> class Owned
{
public:
    template<typename... Args>
    explicit Owned(Args &&...args)
        : window(new W(std::forward<Args>(args)...))
    {
    }
    ~Owned() { delete window.data(); }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;

    W *operator->() const { return window.data(); }
    W *get() const { return window.data(); }
    bool alive() const { return !window.isNull(); }
    template<typename T> T *child(const char *name) const { return find<T>(window.data(), name); }

private:
    QPointer<W> window;
};
