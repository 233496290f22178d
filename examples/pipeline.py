"""Clean and route a batch of raw order records with the native combinators.

Run, from the checkout after the README's set-up: .venv/bin/python examples/pipeline.py
"""
import quandrel.functional as qf

RAW = [
    "  widget ,3, 2.50 ",
    "GADGET,1,10",
    "  ,2,1.00",  # no name: goes to the rejects
    "doohickey,12,0.75",
    "sprocket,x,4",  # bad quantity
]


def split_fields(line):
    return [field.strip() for field in line.split(",")]


def to_order(fields):
    name, qty, price = fields
    return {"name": name.lower(), "qty": int(qty), "price": float(price)}


def total(order):
    return round(order["qty"] * order["price"], 2)


# composeN reads left to right: strip, split, build the record.
parse = qf.composeN(str.strip, split_fields, to_order)

# compose reads like nested calls: label(total(order)).
label = qf.compose("{:>8.2f}".format, total)

# Route by the first test that holds; the last callable is the fallback.
is_bulk = lambda order: order["qty"] >= 10
is_pricey = lambda order: order["price"] >= 5
route = qf.dispatch(
    is_bulk, lambda order: "bulk",
    is_pricey, lambda order: "review",
    lambda order: "standard",
)

# A missing name is data we keep, but not an order we ship.
named = lambda order: order if order["name"] else None
reject = lambda order: {"rejected": order}
checked = qf.firstof(named, reject)


def run(lines):
    accepted, rejected = [], []
    for line in lines:
        try:
            order = checked(parse(line))
        except ValueError as exc:
            rejected.append((line.strip(), str(exc)))
            continue
        if "rejected" in order:
            rejected.append((line.strip(), "no name"))
        else:
            accepted.append(order)
    return accepted, rejected


def main():
    accepted, rejected = run(RAW)
    for order in accepted:
        print(f"{order['name']:<10} {label(order)}  {route(order)}")
    for line, why in rejected:
        print(f"rejected: {line!r} ({why})")
    is_number = qf.isinstanceof(float)
    assert all(map(is_number, map(total, accepted)))


if __name__ == "__main__":
    main()
