#!/usr/bin/env python3
"""A new shop's first session, as a user does it: sign up, sign in, open the management hub and
its sales list, put a category and a product with a barcode and stock into the catalogue, go back
to the selling screen, scan the barcode and sell it with F12 (one sale, the stock one lower), log
out.

Run alone: tests/e2e/shop_journey_test.py build/bin   (or: ctest --test-dir build -L e2e)
"""

import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import tavlo_e2e  # noqa: E402

SHOP = "TL-2041"
OWNER = "amina"
PASSWORD = "tea-and-cake"
HUB_ENTRY = ("check box", "toggle button", "push button", "list item")
CATEGORY = "Hot Drinks"
PRODUCT = "Green Tea"
BARCODE = "4006381333931"


def sign_up(app, shop, username, mobile, password):
    app.press_named("push button", "New shop? Register here")
    app.wait_for("label", "Register New Shop")
    app.fill({"Trade License Number": shop, "Username": username, "Mobile Number": mobile})
    app.type_into(app.wait_for("password text", "Password"), password)
    app.press_named("push button", "Sign Up")
    app.wait_for("label", "Registration successful! Please login.")
    app.wait_for("label", "Login to your shop")


def sign_in(app, shop, username, password):
    """Fills the login screen and signs in with Enter in the password field."""
    app.wait_for("label", "Login to your shop")
    app.fill({"Trade License Number": shop, "Username": username})
    password_field = app.wait_for("password text", "Password")
    app.type_into(password_field, password)
    app.keys("Return", into=password_field)
    app.wait_gone("label", "Login to your shop")
    app.wait_for("label", "Cart is empty")


def open_management(app):
    """From the selling screen's menu."""
    app.press_named("push button", "Menu")
    app.choose_menu_item("Management")
    app.wait_for("label", "Management")
    app.wait_for("push button", "Logout")


def open_hub_entry(app, name):
    """Presses an entry of the hub's menu through its accessible action, as a screen reader would;
    the caller waits for what the entry shows."""
    app.press(app.wait_for(HUB_ENTRY, name))


def add_category(app, name, tax):
    """From the hub's category screen, through its editor."""
    open_hub_entry(app, "Product Category")
    app.press_named("push button", "Add New Category")
    editor = app.wait_for("dialog")
    app.fill({"Category Name": name, "Tax (%)": tax}, within=editor)
    app.press_named("push button", "Save", within=editor)
    app.wait_for("table cell", name)


def add_product(app, barcode, name, price, stock, category):
    """From the hub's product list, through the product editor."""
    open_hub_entry(app, "Products")
    app.press_named("push button", "New Product")
    # The editor's fields, not the list's search field of the same name beneath it.
    editor = app.wait_for("dialog")
    app.wait_for("label", "New Product", within=editor)
    app.fill({"Barcode": barcode, "Product Name": name, "Buying Price": "1.2", "Selling Price": price,
              "Stock Amount": stock}, within=editor)
    # A combo box is named after its current choice.
    app.click(app.wait_for("combo box", "No Category", within=editor))
    app.click(app.wait_for("list item", category))
    app.wait_for("combo box", category, within=editor)
    app.press_named("push button", "Save", within=editor)
    app.wait_gone("label", "New Product")
    app.wait_for("table cell", name)


def stock_of(app, name):
    """The stock cell of the product's row in the product list (name, two prices, then stock)."""
    cells = [cell.name for cell in app.find_all("table cell")]
    return cells[cells.index(name) + 3] if name in cells else None


def sell_by_scan(app, barcode, name, total):
    """Scans the code into the selling screen's search field (a scanner types it and Enter), then
    takes cash with F12."""
    search = app.field("Search products by name, code or barcode")
    app.type_into(search, barcode)
    app.keys("Return", into=search)
    app.wait_gone("label", "Cart is empty")
    app.wait_for(None, name)
    app.wait_for("label", total)  # the category's tax is in the total
    app.keys("F12")
    app.wait_for("label", "Cart is empty")


def x_of(app, node):
    return node.queryComponent().getExtents(app.pyatspi.DESKTOP_COORDS).x


def choose_language(app, tab, current, language):
    """On the settings screen: the Language tab, then the language from its drop-down list (a combo
    box is named by its current choice)."""
    app.press_named("push button", tab)
    app.click(app.wait_for("combo box", current))
    app.click(app.wait_for("list item", language))


def arabic_and_back(app):
    """Arabic turns the whole window right to left with Arabic texts; English brings it back."""
    open_hub_entry(app, "Settings")
    arabic = "\u0627\u0644\u0639\u0631\u0628\u064a\u0629 (Arabic)"
    choose_language(app, "Language", "English", arabic)
    app.wait_for(HUB_ENTRY, "\u0627\u0644\u0625\u0639\u062f\u0627\u062f\u0627\u062a")  # "Settings"
    back = app.wait_for("push button", "\u0631\u062c\u0648\u0639")  # "Back"
    logout = app.wait_for("push button", "\u062a\u0633\u062c\u064a\u0644 \u0627\u0644\u062e\u0631\u0648\u062c")
    # Right to left: the back arrow sits at the right end of the top bar, the logout at the left.
    app.wait("the top bar to read right to left", lambda: x_of(app, back) > x_of(app, logout))
    choose_language(app, "\u0627\u0644\u0644\u063a\u0629", arabic, "English")  # the tab "Language"
    app.wait_for(HUB_ENTRY, "Settings")
    app.wait("the top bar to read left to right",
             lambda: x_of(app, app.find("push button", "Back")) < x_of(app, app.find("push button", "Logout")))


def log_out(app):
    """With the logout button of the top bar; the login screen is back."""
    app.press_named("push button", "Logout")
    app.wait_for("label", "Login to your shop")
    app.wait_gone("push button", "Logout")


def journey(app):
    sign_up(app, SHOP, OWNER, "01711000000", PASSWORD)
    sign_in(app, SHOP, OWNER, PASSWORD)
    open_management(app)
    open_hub_entry(app, "Sales List")
    app.wait_for("label", "Invoice")
    app.wait_for("label", "No sales yet")  # a new shop has sold nothing

    add_category(app, CATEGORY, "5")
    add_product(app, BARCODE, PRODUCT, "2.5", "5", CATEGORY)
    app.press_named("push button", "Back")
    app.wait_for("label", "Cart is empty")
    sell_by_scan(app, BARCODE, PRODUCT, "\u09f32.63")

    open_management(app)
    open_hub_entry(app, "Products")
    app.wait("the stock to be one lower", lambda: stock_of(app, PRODUCT) == "4")
    open_hub_entry(app, "Sales List")
    app.wait_for("label", "1 sales")
    arabic_and_back(app)
    log_out(app)


if __name__ == "__main__":
    tavlo_e2e.run(journey)
