#include "Platform/PowerAssertions/XBlanking.h"

#include "Base/RestoreGuard.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/XDisplay.h"

// X11 last: its macros (None, Bool, Status...) clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

using namespace Qt::StringLiterals;

namespace quillmar::Platform {

XBlanking::XBlanking(QByteArray displayName) : m_name(std::move(displayName)) {}

XBlanking::~XBlanking() {
    if (m_holds > 0) {
        m_holds = 1;
        release();
    }
}

bool XBlanking::available() const {
    if (m_display) return true;
    Display* display = X11::openDisplay(m_name);
    if (!display) return false;
    X11::closeDisplay(display);
    return true;
}

QStringList XBlanking::restoreCommand(const QString& tool, const QString& display, int timeout, int interval,
                                      int preferBlanking, int allowExposures, bool dpmsWasOn) {
    return {tool,
            u"blanking"_s,
            display,
            QString::number(timeout),
            QString::number(interval),
            QString::number(preferBlanking),
            QString::number(allowExposures),
            dpmsWasOn ? u"on"_s : u"off"_s};
}

bool XBlanking::hold(QString* why) {
    if (m_holds > 0) {
        ++m_holds;
        return true;
    }
    Display* display = X11::openDisplay(m_name);
    if (!display) {
        if (why) *why = u"no X server answers"_s;
        return false;
    }
    X11::recordErrorsOf(display);
    m_display = display;
    int event = 0, error = 0;
    // The suspension is this connection's: the server lifts it when we go, however we go.
    if (XScreenSaverQueryExtension(display, &event, &error)) {
        XScreenSaverSuspend(display, True);
        m_suspended = true;
    }
    XGetScreenSaver(display, &m_timeout, &m_interval, &m_prefer, &m_allow);
    CARD16 level = 0;
    BOOL dpmsOn = False;
    const bool hasDpms = DPMSQueryExtension(display, &event, &error) && DPMSCapable(display) &&
                         DPMSInfo(display, &level, &dpmsOn);
    const bool changeTimeout = m_timeout != 0;
    const bool changeDpms = hasDpms && dpmsOn;
    if (changeTimeout || changeDpms) {
        // The time-out and DPMS are the server's for every client and outlive us:
        // they change only with a guard that puts them back should we die.
        m_guard = RestoreGuard::start(
            {restoreCommand(RestoreGuard::restoreTool(), QString::fromLocal8Bit(DisplayString(display)),
                            m_timeout, m_interval, m_prefer, m_allow, changeDpms)});
        if (m_guard) {
            if (changeTimeout) XSetScreenSaver(display, 0, m_interval, m_prefer, m_allow);
            if (changeDpms) DPMSDisable(display);
            m_changedTimeout = changeTimeout;
            m_changedDpms = changeDpms;
        }
    }
    XSync(display, False);
    X11::takeError(display);
    if (!m_suspended && !m_changedTimeout && !m_changedDpms && (changeTimeout || changeDpms)) {
        giveBack();
        if (why) *why = u"the X server's blanking could not be switched off"_s;
        return false;
    }
    m_holds = 1;
    return true;
}

void XBlanking::release() {
    if (m_holds == 0 || --m_holds > 0) return;
    giveBack();
}

void XBlanking::giveBack() {
    if (!m_display) return;
    Display* display = m_display;
    // Put back only what still reads as we left it: a change someone made since stands.
    if (m_changedTimeout) {
        int timeout = 0, interval = 0, prefer = 0, allow = 0;
        XGetScreenSaver(display, &timeout, &interval, &prefer, &allow);
        if (timeout == 0) XSetScreenSaver(display, m_timeout, m_interval, m_prefer, m_allow);
    }
    if (m_changedDpms) {
        CARD16 level = 0;
        BOOL on = True;
        if (DPMSInfo(display, &level, &on) && !on) DPMSEnable(display);
    }
    if (m_suspended) XScreenSaverSuspend(display, False);
    XSync(display, False);
    // Restored first, disarmed second: the guard never runs over our own restore.
    m_guard.reset();
    X11::forgetErrorsOf(display);
    X11::closeDisplay(display);
    m_display = nullptr;
    m_changedTimeout = m_changedDpms = m_suspended = false;
}

}  // namespace quillmar::Platform
