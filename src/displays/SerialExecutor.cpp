/*
 * Caps the pool at one thread; destruction drains it.
 */
#include "displays/SerialExecutor.h"

SerialExecutor::SerialExecutor()
{
    m_pool.setMaxThreadCount(1);
}

SerialExecutor::~SerialExecutor()
{
    m_pool.waitForDone();
    // Pairs with release(executor) in Call::run().
    ThreadHandoff::acquire(this);
}
