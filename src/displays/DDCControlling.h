#pragma once

#include <QByteArray>
#include <QException>
#include <QFuture>
#include <QString>

// A back-end failure. description() is the text shown to the user. Carried through QFuture, hence
// the raise()/clone() overrides.
class BackendError : public QException {
public:
    explicit BackendError(QString description);

    QString description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

    void raise() const override { throw *this; }
    BackendError *clone() const override { return new BackendError(*this); }

private:
    QString m_description;
    QByteArray m_what;
};

// The failures both brightness back-ends report, with their user-facing texts.
class DDCError : public BackendError {
public:
    enum class Kind { commandFailed, unavailable, unsupported };

    static DDCError commandFailed(QString text);
    static DDCError unavailable();
    static DDCError unsupported();
    // A case in a back-end's own words, where the m1ddc texts would give the wrong advice.
    static DDCError described(Kind kind, QString description);

    Kind kind() const { return m_kind; }

    void raise() const override { throw *this; }
    DDCError *clone() const override { return new DDCError(*this); }

private:
    DDCError(Kind kind, QString description);

    Kind m_kind;
};

// The interface of a brightness back-end. A back-end runs the calls of one channel (an I2C bus, or the
// whole back-end where the tool allows no more) one at a time, in order, off the caller's thread;
// different channels may run at the same time. Callers wait for the futures asynchronously. Values are
// percentages; displayID is the display's cgID. A failed call finishes its future with a BackendError
// (usually a DDCError). Called on one thread (the main thread).
class DDCControlling {
public:
    virtual ~DDCControlling() = default;

    // The display's brightness, 0 to 100 percent.
    virtual QFuture<double> readBrightness(quint32 displayID) = 0;
    // Sets the brightness; a request outside 0 to 100 is limited by the back-end.
    virtual QFuture<void> setBrightness(double value, quint32 displayID) = 0;
    // For the end of the process: calls under way end as soon as they can, with an error, and later
    // calls fail at once. A back-end whose calls cannot hang has nothing to do.
    virtual void stop() {}
};
