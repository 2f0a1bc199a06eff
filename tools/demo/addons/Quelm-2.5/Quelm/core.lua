-- Quelm 2.5: a tiny addon that greets the player once the interface has loaded.
local frame = CreateFrame("Frame")
frame:RegisterEvent("PLAYER_LOGIN")
frame:SetScript("OnEvent", function()
    QuelmDB = QuelmDB or { greeted = 0 }
    QuelmDB.greeted = QuelmDB.greeted + 1
    print("|cff88ff33Quelm 2.5|r loaded.")
end)
