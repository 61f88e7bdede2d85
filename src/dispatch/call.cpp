// SPDX-License-Identifier: MIT
// How an exception that escaped an operation is reported.
#include "dispatch/call.h"

#include <any>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <typeinfo>
#include <variant>

namespace tagforge::dispatch {

std::string FaultText(std::exception_ptr fault) {
  // Only exceptions whose what() is fixed by their type are shown; a text
  // composed at run time (runtime_error and kin) could carry anything.
  try {
    std::rethrow_exception(fault);
  } catch (const std::bad_alloc& e) {  // bad_array_new_length too
    return e.what();
  } catch (const std::bad_cast& e) {  // bad_any_cast too
    return e.what();
  } catch (const std::bad_typeid& e) {
    return e.what();
  } catch (const std::bad_function_call& e) {
    return e.what();
  } catch (const std::bad_optional_access& e) {
    return e.what();
  } catch (const std::bad_variant_access& e) {
    return e.what();
  } catch (const std::bad_weak_ptr& e) {
    return e.what();
  } catch (const std::bad_exception& e) {
    return e.what();
  } catch (...) {
  }
  return "Panic in async function";
}

}  // namespace tagforge::dispatch
