#!/usr/bin/env python3
"""A new shop's first session, as a user does it: sign up, sign in, open the management hub and
its sales list, log out.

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
    """Clicks an entry of the hub's menu and waits until it is the highlighted one. (A click: the
    entries' accessible action only toggles their check mark.)"""
    app.click(app.wait_for(HUB_ENTRY, name))
    app.wait(f"the hub entry {name!r} to be highlighted",
             lambda: (entry := app.find(HUB_ENTRY, name)) is not None
             and (entry.getState().contains(app.pyatspi.STATE_CHECKED)
                  or entry.getState().contains(app.pyatspi.STATE_SELECTED)))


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
    log_out(app)


if __name__ == "__main__":
    tavlo_e2e.run(journey)
