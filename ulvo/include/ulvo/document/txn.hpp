#pragma once
// One patch's transaction over a document: ops are applied one by one with undo records, and a
// transaction that ends without `commit` is rolled back to its start. `Document::apply` is the
// usual way in; this is for writers that need to decide op by op.
#include "platform/support/result.hpp"
#include "ulvo/document/document.hpp"
#include "ulvo/document/op.hpp"

namespace ulvo::document::txn {

class Transaction {
 public:
  // The document must be between transactions (its undo log empty).
  explicit Transaction(Document& document);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Applies one op; on an error that op's own changes are already rolled back.
  platform::Result<void, op::OpError> apply_op(const op::Op& op);

  // Ends the transaction: the revision advances by one and the change log gains its summary.
  Revision commit();

 private:
  Document& document_;
  bool open_ = true;
};

}  // namespace ulvo::document::txn
