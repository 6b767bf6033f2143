#pragma once
#include <QList>
#include <QObject>
#include <QPointer>

class QLabel;
class QMovie;

// Plays an animation shared by some labels only while one of them is on
// screen: a hidden spinner, or one on a card not shown, costs no timer.
class MovieWhileShown : public QObject
{
    Q_OBJECT
public:
    // Attaches `movie` to each label; the labels and the movie outlive
    // this object or are deleted with the same parent.
    MovieWhileShown(QMovie *movie, const QList<QLabel *> &labels, QObject *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();

    QPointer<QMovie> movie;
    QList<QPointer<QLabel>> labels;
};
