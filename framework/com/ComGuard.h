#pragma once
// Runs the body of a COM method or an exported entry point so that no C++
// exception crosses the COM boundary: running out of memory becomes
// E_OUTOFMEMORY, anything else E_UNEXPECTED.
#include <windows.h>
#include <new>

template <class Body>
HRESULT ComGuard(Body&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}
