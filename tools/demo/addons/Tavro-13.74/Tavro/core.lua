-- Tavro 13.74: a tiny addon that greets the player once the interface has loaded.
local frame = CreateFrame("Frame")
frame:RegisterEvent("PLAYER_LOGIN")
frame:SetScript("OnEvent", function()
    TavroDB = TavroDB or { greeted = 0 }
    TavroDB.greeted = TavroDB.greeted + 1
    print("|cff88ff33Tavro 13.74|r loaded.")
end)
