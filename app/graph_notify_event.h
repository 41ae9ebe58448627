// The filter graph's notification as a Qt event: posted from any thread,
// delivered to the main window on the user-interface thread.
#pragma once

#include "platform/com/dshow.h"

#include <QEvent>

#include <cstdint>

class GraphNotifyEvent : public QEvent {
public:
    GraphNotifyEvent(uint32_t message, LONG_PTR instanceData)
        : QEvent(EventType()), m_message(message), m_instanceData(instanceData)
    {
    }

    static QEvent::Type EventType()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    uint32_t Message() const { return m_message; }
    LONG_PTR InstanceData() const { return m_instanceData; }

private:
    uint32_t m_message;
    LONG_PTR m_instanceData;
};
