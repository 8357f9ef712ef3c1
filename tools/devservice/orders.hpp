#pragma once
// The dev service's order book: per company its customers and orders (what the order service
// keeps), kept in "orders.json" of the data folder and seeded on first run. The records
// endpoint pages through it, the summary endpoint answers one order of it.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"

namespace kelpo::devservice {

// Orders and customers of the seed that tests name.
// The newest of the generated orders, with a summary, and the first two customers.
inline constexpr std::string_view kCurrentOrder = "e3a91c5f-8b2d-4a7e-96f0-1d4c7b3e8a52";
inline constexpr std::string_view kFirstCustomer = "0b5e8f3a-2c71-4d9e-a6b4-3f8c1e7d2a90";
inline constexpr std::string_view kSecondCustomer = "7d2c4e91-5a3b-4f86-b0e7-9c1d8a6f3e25";
// The oldest order of the demo company: it has no summary (the service answers 404), no customer
// code of its own, and its customer is the last one of the customer list.
inline constexpr std::string_view kLegacyOrder = "9b0e2c6d-54a1-4f3b-8d27-6e1f0a9c3b75";
inline constexpr std::string_view kLegacyCustomer = "f2d8a4c1-7e3b-4a95-b6d0-1c9e8f7a2b64";
// A cancelled order with a summary.
inline constexpr std::string_view kCancelledOrder = "1c7e9a3f-2b8d-4e60-a5f1-9d3c7b2e8a46";
// An order whose summary the other demo user may not see (403 for them).
inline constexpr std::string_view kRestrictedOrder = "6a3d1f8e-9c2b-4d75-8e04-b7a5c3f1d290";
// An order in Turkish letters without a delivery date and without a year.
inline constexpr std::string_view kTurkishOrder = "d4b7e2a9-3f1c-4e86-9a05-2c8f6d1b7e33";

class OrderBook {
 public:
  explicit OrderBook(std::filesystem::path file) : m_file(std::move(file)) {}

  // Reads the file, writing the seed first when there is none.
  Result<void> load();
  // Back to the seed and the default page sizes.
  Result<void> reset();

  // One page of customers and one of orders as the records endpoint answers them, for the
  // signed-in `email`. Pages count from 1 (0 is read as 1). None when the company has none.
  struct Answer {
    int status = 200;
    json::Json body;
  };
  Answer records(std::string_view tenant, std::string_view email, std::uint32_t customer_page,
                 std::uint32_t order_page);
  // The summary of one order (404 when unknown or without one, 403 when hidden from `email`).
  Answer summary(std::string_view tenant, std::string_view email, std::string_view order_id);

  // Test control: page sizes (0: the default) and the number of customers and orders of the
  // company afterwards.
  json::Json set_paging(std::string_view tenant, std::uint32_t customers, std::uint32_t orders);
  // Test control: adds an order (the fields given, an id and creation time made when absent).
  Result<json::Json> add_order(std::string_view tenant, json::Json order);
  // Test control: adds a customer at the end of the company's list (the fields given, an id, an
  // account code and a balance made when absent).
  Result<json::Json> add_customer(std::string_view tenant, json::Json customer);

  static constexpr std::uint32_t kDefaultPageSize = 25;

 private:
  json::Json* company(std::string_view tenant);  // m_mutex held
  Result<void> save();                           // m_mutex held

  std::filesystem::path m_file;
  std::mutex m_mutex;
  json::Json m_companies = json::Json::array();
  std::uint32_t m_customer_page_size = kDefaultPageSize;
  std::uint32_t m_order_page_size = kDefaultPageSize;
};

// The seed: every company's book (orders_seed.cpp).
json::Json seed_order_books();

// A UUID made from a text, so the seed names the same records on every run.
std::string seed_uuid(std::string_view seed);

}  // namespace kelpo::devservice
