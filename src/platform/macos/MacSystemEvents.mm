#include "platform/macos/MacSystemEvents.h"

#include "displays/DDCControlling.h"

#import <AppKit/AppKit.h>
#include <CoreGraphics/CoreGraphics.h>

#include <QPointer>

#include <cmath>

@interface LumivaleWakeObserver : NSObject {
    MacSystemEvents *events;
}
- (instancetype)initWithEvents:(MacSystemEvents *)owner;
- (void)didWake:(NSNotification *)notification;
@end

@implementation LumivaleWakeObserver
- (instancetype)initWithEvents:(MacSystemEvents *)owner
{
    self = [super init];
    if (self)
        events = owner;
    return self;
}

- (void)didWake:(NSNotification *)notification
{
    (void)notification;
    events->didWake();
}
@end

namespace {

void displaysReconfigured(CGDirectDisplayID display, CGDisplayChangeSummaryFlags flags, void *userInfo)
{
    (void)display;
    static_cast<MacSystemEvents *>(userInfo)->reconfigured(flags);
}

} // namespace

MacSystemEvents::MacSystemEvents(std::shared_ptr<DDCControlling> builtIn)
    : m_builtIn(std::move(builtIn))
{
    m_timer.setInterval(readInterval);
    connect(&m_timer, &QTimer::timeout, this, &MacSystemEvents::readPanel);
    CGDisplayRegisterReconfigurationCallback(displaysReconfigured, this);
    LumivaleWakeObserver *observer = [[LumivaleWakeObserver alloc] initWithEvents:this];
    [[[NSWorkspace sharedWorkspace] notificationCenter] addObserver:observer
                                                           selector:@selector(didWake:)
                                                               name:NSWorkspaceDidWakeNotification
                                                             object:nil];
    m_wakeObserver = (__bridge_retained void *)observer;
}

MacSystemEvents::~MacSystemEvents()
{
    CGDisplayRemoveReconfigurationCallback(displaysReconfigured, this);
    LumivaleWakeObserver *observer = (__bridge_transfer LumivaleWakeObserver *)m_wakeObserver;
    [[[NSWorkspace sharedWorkspace] notificationCenter] removeObserver:observer];
}

void MacSystemEvents::reconfigured(quint32 flags)
{
    // Called once before the change and once per display after it; only the after counts.
    if (flags & kCGDisplayBeginConfigurationFlag)
        return;
    // Queued: the callback may come in the middle of Quartz's own work.
    QMetaObject::invokeMethod(this, &SystemEvents::displaysChanged, Qt::QueuedConnection);
}

void MacSystemEvents::didWake()
{
    Q_EMIT woke();
}

void MacSystemEvents::watchBuiltIn(std::optional<quint32> displayID)
{
    if (displayID == m_watched)
        return;
    m_watched = displayID;
    m_last.reset();
    if (displayID && m_builtIn)
        m_timer.start();
    else
        m_timer.stop();
}

void MacSystemEvents::readPanel()
{
    if (!m_watched)
        return;
    const quint32 displayID = *m_watched;
    QPointer<MacSystemEvents> self(this);
    m_builtIn->readBrightness(displayID).then(this, [self, displayID](double percent) {
        if (!self || self->m_watched != displayID)
            return;
        const bool changed = self->m_last && std::abs(*self->m_last - percent) > levelStep / 2;
        self->m_last = percent;
        if (changed)
            Q_EMIT self->builtInBrightnessChanged(displayID, percent, levelStep);
    });
}
